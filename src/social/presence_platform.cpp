#include "social/presence_platform.h"

namespace tarvex {

bool windows_external_microphone_in_use()
{
    return false;
}

}  // namespace tarvex
