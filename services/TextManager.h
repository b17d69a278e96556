// The profanity-filter flag with its toggle, and the prompt texts of the elder's attacks, built from the
// current kick binding and the filter on every read.
#pragma once

#include <string>

#include "platform/core/Core.h"

namespace kw {

class TextManager : public Behaviour {
    KW_COMPONENT(TextManager, Behaviour)
public:
    struct State {
        bool LanguageFilter = false;
    };
    static bool& LanguageFilter() { return World::Current()->Static<State>().LanguageFilter; }
    static std::string KickingText();
    static std::string GrabbingText();

    void Awake() override;
    void SetLanguageFilter();
};

}  // namespace kw
