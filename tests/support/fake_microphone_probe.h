#pragma once
// A microphone-use probe whose answer the test sets; counts the questions.

#include "social/presence_platform.h"

namespace tarvex::test {

class FakeMicrophoneProbe final : public MicrophoneUseProbe {
public:
    bool available() const override { return can_tell; }
    bool in_use() override
    {
        ++polls;
        return other_program_uses_microphone;
    }

    bool can_tell = true;
    bool other_program_uses_microphone = false;
    int polls = 0;
};

}  // namespace tarvex::test
