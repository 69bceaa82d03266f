#pragma once
namespace tarvex {
struct ChannelsState {
    int rows = 0;
    mutable PictureCache pictures;  // const readers fill it
};
}  // namespace tarvex
