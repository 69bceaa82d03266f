#pragma once
// Pictures of the "Search Channels"/"Search Users" and "+ Create Channel" buttons.

namespace tarvex {

// A magnifying glass over a radio mast sending out waves.
extern const char* const FIND_CHANNEL_ICON_PNG_BASE64;
// A radio mast with waves and a plus sign on a blue disc.
extern const char* const CREATE_CHANNEL_ICON_PNG_BASE64;

}  // namespace tarvex
