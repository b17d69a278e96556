// The developer view: five copies of the main camera fanned round a pivot, each drawn in its own strip
// of the screen, so several directions can be watched side by side.
#pragma once

#include "platform/core/Core.h"

namespace kw {

// Its own namespace keeps the class name clear of the test harness's namespace kw::test.
namespace dev {

class test : public Behaviour {
    KW_COMPONENT(test, Behaviour)
public:
    Handle<GameObject> pivot;
    void Start() override;
};

}  // namespace dev
}  // namespace kw
