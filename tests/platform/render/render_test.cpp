/*
 * Checks cameras, materials and lights against small worlds built inside each test. Objects come
 * either from code or from inline scene JSON, and the assertions then read back what the
 * components report. Calls such as Camera::main(), Materials::Find() and
 * RenderSettings::ambientSkyColor() take no world argument, so a TestWorld has to be alive before
 * they are used. The material tests also depend on call order, because reading material() changes
 * what sharedMaterial() returns afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "platform/render/Renderer.h"
#include "tests/harness/TestWorld.h"

using namespace kw;

namespace {

// The tag is set before the Camera is added, so the component never exists under another tag. The
// object belongs to the world: end it with Destroy, not delete.
Camera* MakeCamera(test::TestWorld& w, const std::string& name, const std::string& tag) {
    GameObject* go = w.Create(name);
    go->SetTag(tag);
    return w.Add<Camera>(go);
}

TEST(Camera, MainIsTheFirstEnabledCameraTaggedMainCamera) {
    test::TestWorld w;
    EXPECT_EQ(Camera::main(), nullptr);
    // Created first but not tagged, so being the oldest camera is not enough to become main.
    MakeCamera(w, "Other", "Untagged");
    Camera* a = MakeCamera(w, "A", "MainCamera");
    Camera* b = MakeCamera(w, "B", "MainCamera");
    EXPECT_EQ(Camera::main(), a);
    a->SetEnabled(false);
    EXPECT_EQ(Camera::main(), b);
    b->gameObject()->SetActive(false);
    EXPECT_EQ(Camera::main(), nullptr);
    a->SetEnabled(true);
    EXPECT_EQ(Camera::main(), a);
    w->Destroy(a->gameObject());
    // The step comes before the checks, so they hold even if the destroy is carried out only at
    // the end of a frame.
    w.Step();
    EXPECT_EQ(Camera::main(), nullptr);
    // B still exists but its object is inactive, so the list leaves it out; tags play no part
    // here.
    EXPECT_EQ(Camera::allCameras().size(), 1u);  // "Other"
}

TEST(Camera, ProjectionsRoundTripAndRaysPassThroughTheirPoints) {
    test::TestWorld w;
    Camera* cam = MakeCamera(w, "Cam", "MainCamera");
    // An off-origin, rotated camera exposes mistakes in the view transform that an identity pose
    // would hide.
    cam->transform()->SetPosition({1, 2, -5});
    cam->transform()->SetRotation(Quaternion::Euler(10, 30, 0));
    struct Case {
        float fov;
        Rect viewport;
    } setups[] = {{60, {0, 0, 1, 1}}, {90, {0, 0, 1, 1}}, {40, {0.5f, 0.25f, 0.5f, 0.5f}}};
    const Vector3 points[] = {{1, 2, 0}, {3, -1, 10}, {-4, 5, 20}, {1.5f, 2.5f, -3}};
    for (const auto& s : setups) {
        cam->fieldOfView = s.fov;
        cam->rect = s.viewport;
        for (Vector3 p : points) {
            Vector3 sp = cam->WorldToScreenPoint(p);
            ASSERT_GT(sp.z, 0) << "point in front of the camera";
            // sp.z carries the depth along with the pixel position; without it the screen point
            // would fix only a ray, not a single world point.
            Vector3 back = cam->ScreenToWorldPoint(sp);
            EXPECT_NEAR((back - p).magnitude(), 0, 1e-3f) << s.fov;
            Ray r = cam->ScreenPointToRay(sp);
            Vector3 toP = p - r.origin;
            EXPECT_NEAR(Vector3::Cross(r.direction, toP.normalized()).magnitude(), 0, 1e-4f);
            // The cross product is also zero for a ray pointing the opposite way, so the sign of
            // the dot product settles the direction.
            EXPECT_GT(Vector3::Dot(r.direction, toP), 0);
            Vector3 vp = cam->WorldToViewportPoint(p);
            Ray vr = cam->ViewportPointToRay(vp);
            EXPECT_NEAR((vr.direction - r.direction).magnitude(), 0, 1e-5f);
        }
    }
    // The screen centre of a full-screen camera looks straight ahead, starting on the near plane.
    cam->rect = {0, 0, 1, 1};
    Ray centre = cam->ScreenPointToRay({960, 540, 0});
    EXPECT_NEAR((centre.direction - cam->transform()->forward()).magnitude(), 0, 1e-5f);
    // This distance equals nearClipPlane only on the view axis; a ray through any other pixel
    // would start farther from the camera.
    EXPECT_NEAR(Vector3::Distance(centre.origin, cam->transform()->position()), cam->nearClipPlane, 1e-5f);
    // A point on the top edge of the field of view projects to the top of the screen.
    cam->transform()->SetPositionAndRotation({0, 0, 0}, Quaternion::identity());
    cam->fieldOfView = 90;
    // The field of view is vertical: half of 90 degrees has tangent 1, so at depth 10 the visible
    // half-height is 10 and y = 10 lands on row 1080.
    EXPECT_NEAR(cam->WorldToScreenPoint({0, 10, 10}).y, 1080, 1e-2f);
    // Viewport z is the depth in world units, not a value scaled to 0..1.
    EXPECT_NEAR(cam->WorldToViewportPoint({0, 0, 7}).z, 7, 1e-6f);
    // Half-screen viewport: its centre is the centre of its rectangle.
    cam->rect = {0.5f, 0, 0.5f, 1};
    // The viewport spans x from 960 to 1920, so its middle is 960 + 480 = 1440.
    EXPECT_NEAR(cam->WorldToScreenPoint({0, 0, 5}).x, 1440, 1e-2f);
}

TEST(Material, RendererCopiesItsSharedMaterialOnceUnderAnInstanceName) {
    test::TestWorld w;
    auto shared = std::make_shared<Material>("Shuriken7");
    shared->SetColor("_EmissionColor", {1, 0.5f, 0, 1});
    w->Static<MaterialLibrary>().Add(shared);
    Renderer* a = w.Add<MeshRenderer>(w.Create("KnifeA"));
    Renderer* b = w.Add<SkinnedMeshRenderer>(w.Create("KnifeB"));
    a->SetSharedMaterial(Materials::Find("Shuriken7"));
    b->SetSharedMaterial(shared);

    MaterialRef ia = a->material();
    ASSERT_NE(ia, nullptr);
    EXPECT_EQ(ia->name, "Shuriken7 (Instance)");
    EXPECT_EQ(a->material(), ia);  // made once
    // The first material() read puts the copy in the renderer's slot, so the shared getter now
    // returns the copy too.
    EXPECT_EQ(a->sharedMaterial(), ia);
    ia->SetColor("_EmissionColor", {0, 0, 1, 1});
    EXPECT_EQ(shared->GetColor("_EmissionColor"), Color(1, 0.5f, 0, 1));  // the shared one is untouched
    EXPECT_NE(b->material(), ia);
    EXPECT_EQ(b->material()->name, "Shuriken7 (Instance)");

    // A material assigned through SetMaterial is the renderer's own: no further copy.
    auto mine = std::make_shared<Material>("Head");
    a->SetMaterial(mine);
    EXPECT_EQ(a->material(), mine);
    // A copy of the object starts sharing the source's current material, and copies it on first read.
    GameObject* copy = w->Instantiate(a->gameObject());
    // Read before material(), which would replace the shared entry with a copy.
    EXPECT_EQ(copy->GetComponent<Renderer>()->sharedMaterial(), mine);
    EXPECT_EQ(copy->GetComponent<Renderer>()->material()->name, "Head (Instance)");

    Material m("Scroll");
    EXPECT_EQ(m.mainTextureOffset(), Vector2(0, 0));
    m.SetMainTextureOffset({0.25f, 0.5f});
    // The main texture offset is the one stored under "_MainTex", just as the one-argument
    // SetColor writes "_Color".
    EXPECT_EQ(m.GetTextureOffset("_MainTex"), Vector2(0.25f, 0.5f));
    m.SetColor(Color::red());
    EXPECT_EQ(m.GetColor("_Color"), Color::red());
    EXPECT_FALSE(m.HasProperty("_EmissionColor"));

    EXPECT_EQ(Materials::Find("Nope"), nullptr);
    EXPECT_TRUE(w.log().Contains("unknown material 'Nope'"));
    Renderer* empty = w.Add<MeshRenderer>(w.Create("Empty"));
    // With no material assigned there is nothing to copy, so the result is null rather than a
    // default instance.
    EXPECT_EQ(empty->material(), nullptr);
}

class SceneMaterials : public ::testing::Test {
protected:
    // The process id keeps test programs running at the same time out of each other's folders.
    std::filesystem::path root = std::filesystem::temp_directory_path() / ("kw_render_" + std::to_string(getpid()));
    void SetUp() override {
        std::filesystem::create_directories(root / "materials");
        // The stream is a temporary, so the manifest is flushed and closed by the end of this
        // statement, before a world can read it.
        std::ofstream(root / "materials" / "manifest.json") << R"({"materials": [
            {"name": "Pumpkin", "color": [1, 0.5, 0], "colors": {"_EmissionColor": [0.2, 0.1, 0, 1]},
             "mainTextureOffset": [0.1, 0.2], "keywords": ["_EMISSION"]}]})";
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    test::TestWorldOptions Options() {
        test::TestWorldOptions o;
        o.assetRoot = root.string();
        return o;
    }
};

TEST_F(SceneMaterials, SceneFilesNameManifestMaterialsOrDefineThemInline) {
    test::TestWorld w(test::MakeRegistry<>(), Options());
    ASSERT_TRUE(w.LoadSceneJson("S", R"({"objects": [
        {"name": "Head", "components": [{"type": "MeshRenderer", "fields": {"materials": ["Pumpkin",
            {"name": "Glow", "floats": {"_Glossiness": 0.3}}]}}]}]})"));
    Renderer* r = w->Find("Head")->GetComponent<Renderer>();
    ASSERT_EQ(r->sharedMaterials().size(), 2u);
    MaterialRef p = r->sharedMaterials()[0];
    EXPECT_EQ(p->name, "Pumpkin");
    // The manifest gives three components; the missing alpha becomes 1.
    EXPECT_EQ(p->color(), Color(1, 0.5f, 0, 1));
    EXPECT_EQ(p->GetColor("_EmissionColor"), Color(0.2f, 0.1f, 0, 1));
    EXPECT_EQ(p->mainTextureOffset(), Vector2(0.1f, 0.2f));
    EXPECT_TRUE(p->IsKeywordEnabled("_EMISSION"));
    EXPECT_FLOAT_EQ(r->sharedMaterials()[1]->GetFloat("_Glossiness"), 0.3f);
    // The copy-on-read rule holds for the plural getter and for inline materials as well.
    EXPECT_EQ(r->materials()[1]->name, "Glow (Instance)");

    EXPECT_FALSE(w.LoadSceneJson("Bad", R"({"objects": [
        {"name": "X", "components": [{"type": "MeshRenderer", "fields": {"materials": ["Missing"]}}]}]})"));
    EXPECT_TRUE(w.log().Contains("unknown material 'Missing'"));
    // An inline material must carry its own name; the object's name "X" does not stand in for it.
    EXPECT_FALSE(w.LoadSceneJson("Bad2", R"({"objects": [
        {"name": "X", "components": [{"type": "MeshRenderer", "fields": {"materials": [{"color": [1, 0, 0]}]}}]}]})"));
    EXPECT_TRUE(w.log().Contains("needs a non-empty \"name\""));
}

TEST(Light, LightsComeInSceneOrderAndAmbientColourIsPerWorld) {
    test::TestWorld w;
    ASSERT_TRUE(w.LoadSceneJson("L", R"({"objects": [
        {"name": "Settings", "components": [{"type": "SceneRenderSettings", "fields": {"ambientSkyColor": [0.1, 0.2, 0.3]}}]},
        {"name": "Sun", "components": [{"type": "Light", "fields": {"type": 1, "intensity": 1.2}}]},
        {"name": "Lamp", "components": [{"type": "Light", "fields": {"type": 2, "intensity": 0.4}}]},
        {"name": "Spot", "components": [{"type": "Light", "fields": {"type": 0}}]}]})"));
    auto lights = FindObjectsOfType<Light>();
    // "Settings" has no Light, so three of the four objects count, in file order.
    ASSERT_EQ(lights.size(), 3u);
    EXPECT_EQ(lights[0]->name(), "Sun");
    EXPECT_EQ(lights[0]->type, LightType::Directional);
    EXPECT_FLOAT_EQ(lights[0]->intensity, 1.2f);
    EXPECT_EQ(lights[1]->type, LightType::Point);
    EXPECT_EQ(lights[2]->name(), "Spot");
    EXPECT_EQ(RenderSettings::ambientSkyColor(), Color(0.1f, 0.2f, 0.3f, 1));
    RenderSettings::SetAmbientSkyColor(Color::black());
    test::TestWorld other;
    // The black set above went to the first world; reading through `other` shows that a new world
    // does not inherit it.
    EXPECT_NE(other->Static<RenderSettingsState>().ambientSkyColor, Color::black());
}

}  // namespace
