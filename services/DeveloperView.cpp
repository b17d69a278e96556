/*
 * Clones the main camera's object five times under the pivot at start, or logs an error and makes
 * none when the camera or pivot is missing.
 */
#include "services/DeveloperView.h"

#include "platform/audio/Audio.h"
#include "platform/render/Camera.h"

namespace kw::dev {

void test::Reflect(TypeBuilder<test>& t) { t.Field("pivot", &test::pivot); }

void test::Start() {
    Camera* main = Camera::main();
    if (!main) {
        Debug::LogError("Developer view: no main camera");
        return;
    }
    if (!pivot) {
        Debug::LogError("Developer view: pivot is not set");
        return;
    }
    for (int i = 0; i < 5; ++i) {
        GameObject* copy = Instantiate(main->gameObject());
        copy->transform()->SetParent(pivot->transform(), false);
        // For i = 0 the yaw is 60 degrees and the strip starts at 0.16; for i = 4 they are 300 and
        // 0.80.
        copy->transform()->SetRotation(Quaternion::Euler(0.0f, 60.0f * static_cast<float>(i + 1), 0.0f));
        if (auto* cam = copy->GetComponent<Camera>()) cam->rect = Rect(0.16f * static_cast<float>(i + 1), 0.0f, 0.16f, 1.0f);
        if (auto* listener = copy->GetComponent<AudioListener>()) Destroy(listener);
    }
}

}  // namespace kw::dev
