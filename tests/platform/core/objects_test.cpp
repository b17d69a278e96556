/*
 * Covers objects, transforms and the type registry: handle lifetime, hierarchy edits, look-ups,
 * messages by name and registration errors. Tests share a fixture that gives each of them its own
 * world. The largest one applies random edits to a forest of transforms and compares the cached
 * world poses with small recursive functions that recompute them from the local poses.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <functional>
#include <random>
#include <set>

#include "tests/platform/core/Probes.h"

using namespace kw;
using namespace kw::test;

namespace {
// A second class that claims an existing type name.
class Impostor : public Behaviour {
public:
    using Super = Behaviour;
    // The members are written out here, without KW_COMPONENT, so that the type name can differ
    // from the class name and clash with Probe's.
    static constexpr const char* kTypeName = "Probe";
    static void Reflect(TypeBuilder<Impostor>&) {}
};

// The uncached world pose: the walk up the parents redone from the local poses.
Vector3 WalkPoint(const Transform* t, Vector3 p) {
    // Scale, then rotate, then translate. Results are compared bit by bit, so rearranging this
    // into an equal formula may round differently and break the comparison.
    Vector3 local = t->localPosition() + t->localRotation() * Vector3::Scale(t->localScale(), p);
    return t->parent() ? WalkPoint(t->parent(), local) : local;
}
// Starts at the parent, because a local position is already expressed in the parent's space.
Vector3 WalkPosition(const Transform* t) {
    return t->parent() ? WalkPoint(t->parent(), t->localPosition()) : t->localPosition();
}
// The parent's rotation goes on the left, so the local one is applied first.
Quaternion WalkRotation(const Transform* t) {
    return t->parent() ? WalkRotation(t->parent()) * t->localRotation() : t->localRotation();
}
// A plain product per axis along the chain; rotations between the levels play no part.
Vector3 WalkScale(const Transform* t) {
    return t->parent() ? Vector3::Scale(WalkScale(t->parent()), t->localScale()) : t->localScale();
}
// Comparing bit patterns allows no tolerance and even tells 0 from -0, which == on floats would
// not.
std::array<uint32_t, 3> Bits(Vector3 v) {
    return {std::bit_cast<uint32_t>(v.x), std::bit_cast<uint32_t>(v.y), std::bit_cast<uint32_t>(v.z)};
}
std::array<uint32_t, 4> Bits(Quaternion q) {
    return {std::bit_cast<uint32_t>(q.x), std::bit_cast<uint32_t>(q.y), std::bit_cast<uint32_t>(q.z),
            std::bit_cast<uint32_t>(q.w)};
}
}  // namespace

struct Objects : ::testing::Test {
    TestWorld w{MakeRegistry<Probe, Quiet>()};
};

TEST_F(Objects, HandlesReadNullAfterDestructionAndNeverResurrectThroughSlotReuse) {
    GameObject* a = w.Create("A");
    Probe* p = w.Add<Probe>(a);
    Handle<GameObject> ha = a;
    Handle<Probe> hp = p;
    Handle<Component> hc = hp;
    // Destroying a component leaves its object alive, so only the two component handles go null.
    w->Destroy(p);
    w.Step();
    EXPECT_TRUE(ha);
    EXPECT_FALSE(hp);
    EXPECT_FALSE(hc);
    EXPECT_EQ(a->GetComponent<Probe>(), nullptr);
    w->Destroy(a);
    w.Step();
    EXPECT_FALSE(ha);
    // A handle can tell "pointed at something once" from "was never set", even after its target is
    // gone.
    EXPECT_TRUE(ha.wasSet());
    // New objects reuse the freed slots with a new generation.
    for (int i = 0; i < 4; ++i) w.Create("filler");
    EXPECT_FALSE(ha);
    EXPECT_FALSE(hp);
    EXPECT_EQ(ha.get(), nullptr);
}

TEST_F(Objects, DestroyingAParentDestroysTheSubtreeAndTransformsCannotBeDestroyed) {
    GameObject* a = w.Create("A");
    GameObject* b = w.Create("B", a);
    Handle<GameObject> hb = b;
    // Refused with a log line; the object keeps its transform and can still be destroyed normally
    // below.
    w->Destroy(a->transform());
    EXPECT_TRUE(w.log().Contains("Destroying the transform component is not permitted"));
    w->Destroy(a);
    w->Destroy(a);  // twice in one frame is harmless
    w.Step();
    EXPECT_FALSE(hb);
}

TEST_F(Objects, ReparentingKeepsOrDropsTheWorldPose) {
    GameObject* parent = w.Create("P");
    parent->transform()->SetPosition({10, 0, 0});
    parent->transform()->SetRotation(Quaternion::Euler(0, 90, 0));
    parent->transform()->SetLocalScale({2, 2, 2});
    GameObject* c = w.Create("C");
    c->transform()->SetPosition({10, 0, 2});
    c->transform()->SetParent(parent->transform(), true);
    EXPECT_EQ(c->transform()->position(), (Vector3{10, 0, 2}));
    // The world offset from the parent is (0, 0, 2). The parent's turn takes local -x to world +z
    // and its scale doubles it, so local -1 gives that 2.
    EXPECT_EQ(c->transform()->localPosition(), (Vector3{-1, 0, 0}));
    // Keeping the world pose includes the scale: the child's local scale becomes 0.5 under a
    // parent of 2.
    EXPECT_NEAR(c->transform()->lossyScale().x, 1.0f, 1e-5f);
    GameObject* d = w.Create("D");
    d->transform()->SetLocalPosition({1, 0, 0});
    d->transform()->SetParent(parent->transform(), false);
    EXPECT_EQ(d->transform()->localPosition(), (Vector3{1, 0, 0}));
    // With the local pose kept, local x = 1 is doubled and turned to world -z, giving (10, 0, -2).
    EXPECT_EQ(d->transform()->position(), (Vector3{10, 0, -2}));
    // Round trip through the parent's space.
    Vector3 p{3, 4, 5};
    EXPECT_EQ(parent->transform()->InverseTransformPoint(parent->transform()->TransformPoint(p)), p);
    // Refused: a cycle.
    parent->transform()->SetParent(d->transform());
    // d is a child of parent, so the call is ignored and parent stays a root.
    EXPECT_EQ(parent->transform()->parent(), nullptr);
}

// Cached world poses read the same bits as the walk up the parents, through every kind of edit (local and
// world sets, reparenting either way, copies and destruction), with reads between edits so that caches
// are filled at every depth before the next edit invalidates part of them. The changed flags, cleared
// here and there, come back on every transform below an edit (a marking stops early only where the
// whole subtree is still marked).
TEST_F(Objects, CachedWorldPosesMatchTheUncachedWalkBitForBit) {
    // A fixed seed, so that a failing edit can be reproduced.
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<float> coord(-5.0f, 5.0f);
    std::uniform_real_distribution<float> angle(-180.0f, 180.0f);
    std::uniform_real_distribution<float> scale(0.5f, 2.0f);
    // Handles and not pointers, since destroying one object also takes its descendants in this
    // list with it.
    std::vector<Handle<GameObject>> objs;
    for (int i = 0; i < 40; ++i) {
        // Each seventh object starts as a root and the others hang under a random earlier one,
        // which gives several trees of uneven depth.
        GameObject* parent = objs.empty() || i % 7 == 0 ? nullptr : objs[rng() % objs.size()].get();
        objs.emplace_back(w.Create("n" + std::to_string(i), parent));
    }
    auto pick = [&]() -> Transform* {
        // Drops the entries whose objects were destroyed, so the pick lands on a live one.
        std::erase_if(objs, [](const Handle<GameObject>& h) { return !h; });
        return objs[rng() % objs.size()]->transform();
    };
    // Transforms whose changed flag was cleared and nothing moved them since (by instance id).
    std::set<uint64_t> unchanged;
    // The test's own model of an edit: the whole subtree counts as moved. It is a std::function
    // because it has to call itself.
    std::function<void(const Transform*)> moved = [&](const Transform* t) {
        unchanged.erase(t->GetInstanceID());
        for (const Transform* c : t->children()) moved(c);
    };
    auto checkAll = [&](int edit) {
        for (auto& h : objs) {
            if (!h) continue;
            const Transform* t = h->transform();
            // The flag must be set on everything not listed in unchanged, which includes new
            // objects and fresh copies.
            ASSERT_EQ(t->hasChanged(), !unchanged.count(t->GetInstanceID())) << h->name() << " after edit " << edit;
            ASSERT_EQ(Bits(t->position()), Bits(WalkPosition(t))) << h->name() << " after edit " << edit;
            ASSERT_EQ(Bits(t->rotation()), Bits(WalkRotation(t))) << h->name() << " after edit " << edit;
            ASSERT_EQ(Bits(t->lossyScale()), Bits(WalkScale(t))) << h->name() << " after edit " << edit;
        }
    };
    for (int edit = 0; edit < 600; ++edit) {
        Transform* t = pick();
        switch (rng() % 11) {
            case 0: t->SetLocalPosition({coord(rng), coord(rng), coord(rng)}); moved(t); break;
            case 1: t->SetLocalRotation(Quaternion::Euler(angle(rng), angle(rng), angle(rng))); moved(t); break;
            case 2: t->SetLocalScale({scale(rng), scale(rng), scale(rng)}); moved(t); break;
            case 3: t->SetPosition({coord(rng), coord(rng), coord(rng)}); moved(t); break;
            case 4: t->SetRotation(Quaternion::Euler(angle(rng), angle(rng), angle(rng))); moved(t); break;
            case 5: {
                Transform* p = pick();
                Transform* before = t->parent();
                // Hanging t under its own descendant would be a cycle, so in that case it becomes
                // a root instead.
                t->SetParent(p->IsChildOf(t) ? nullptr : p, rng() % 2 == 0);
                // Setting the parent it already has is no change and must leave the flag as it
                // was.
                if (t->parent() != before) moved(t);
                break;
            }
            case 6: t->Rotate({angle(rng), 0, 0}, rng() % 2 == 0); moved(t); break;
            case 7:
                // The limit stops growth, since a copy brings its whole subtree. Only the root of
                // the copy is added to the list, and it gets no entry in unchanged, so it must
                // report a change.
                if (objs.size() < 60) objs.emplace_back(w->Instantiate(t->gameObject(), pick(), rng() % 2 == 0));
                break;
            case 8:
                // Destroyed only while more than 20 handles are tracked, so that trees remain to
                // be edited.
                if (objs.size() > 20) w->DestroyImmediate(t->gameObject());
                break;
            case 9:
                t->SetPositionAndRotation({coord(rng), coord(rng), coord(rng)},
                                          Quaternion::Euler(angle(rng), angle(rng), angle(rng)));
                moved(t);
                break;
            case 10:
                // Clears the flag on this one transform; its children and parents keep theirs.
                t->SetHasChanged(false);
                unchanged.insert(t->GetInstanceID());
                break;
        }
        // Fill some caches (children before and after their parents) before the next edit.
        for (int r = 0; r < 5; ++r) {
            // Random picks leave some caches filled and others stale, the mixed state in which a
            // marking that stops too early would show.
            Transform* read = pick();
            (void)read->position();
            (void)read->rotation();
        }
        // checkAll reads each pose and so fills the caches; running it after each edit would leave
        // no stale ones for the next edit to meet.
        if (edit % 20 == 0) checkAll(edit);
        // A failed ASSERT inside checkAll leaves only that lambda, so the test has to be ended
        // here.
        if (HasFatalFailure()) return;
    }
    checkAll(600);
}

// A parent moved twice with nothing read in between marks its tree once; a child whose pose was read, or
// whose changed flag was cleared, between the two moves is marked again by the second.
TEST_F(Objects, MovingAParentAgainReachesChildrenReadSinceTheFirstMove) {
    GameObject* root = w.Create("root");
    GameObject* mid = w.Create("mid", root);
    GameObject* leaf = w.Create("leaf", mid);
    mid->transform()->SetLocalPosition({1, 0, 0});
    leaf->transform()->SetLocalPosition({0, 1, 0});
    root->transform()->SetPosition({1, 0, 0});
    // Offsets add up along the chain: root (1, 0, 0), mid (1, 0, 0) and leaf (0, 1, 0).
    EXPECT_EQ(leaf->transform()->position(), Vector3(2, 1, 0));
    // The read above made the leaf's cache fresh and this clears its flag, so the next move has to
    // reach it again.
    leaf->transform()->SetHasChanged(false);
    root->transform()->SetPosition({5, 0, 0});
    EXPECT_EQ(leaf->transform()->position(), Vector3(6, 1, 0));
    EXPECT_TRUE(leaf->transform()->hasChanged());
    // Marked, not read: the leaf alone is read and cleared, then its grandparent moves.
    root->transform()->SetPosition({0, 0, 0});
    // Here the flag is cleared while the cached pose is still stale from the move above. A marking
    // that looked only at the cache would skip the leaf.
    leaf->transform()->SetHasChanged(false);
    root->transform()->SetPositionAndRotation({0, 0, 3}, Quaternion::Euler(0, 90, 0));
    EXPECT_TRUE(leaf->transform()->hasChanged());
    EXPECT_EQ(Bits(leaf->transform()->position()), Bits(WalkPosition(leaf->transform())));
    EXPECT_EQ(Bits(mid->transform()->rotation()), Bits(WalkRotation(mid->transform())));
}

TEST_F(Objects, ChildrenKeepOrderAndSiblingIndexAndPathsFindThem) {
    GameObject* root = w.Create("Root");
    GameObject* a = w.Create("A", root);
    GameObject* b = w.Create("B", root);
    GameObject* c = w.Create("C", root);
    w.Create("Deep", b);
    EXPECT_EQ(b->transform()->GetSiblingIndex(), 1);
    // The order goes from A, B, C to C, A, B; moving A to the end then gives C, B, A.
    c->transform()->SetSiblingIndex(0);
    EXPECT_EQ(root->transform()->GetChild(0), c->transform());
    EXPECT_EQ(root->transform()->GetChild(2), b->transform());
    a->transform()->SetAsLastSibling();
    EXPECT_EQ(root->transform()->GetChild(2), a->transform());
    EXPECT_EQ(root->transform()->Find("B/Deep")->gameObject()->name(), "Deep");
    EXPECT_EQ(root->transform()->Find("B/Nope"), nullptr);
    EXPECT_EQ(root->transform()->Find("B/Deep")->root(), root->transform());
    // An index past the end returns null and logs an error.
    EXPECT_EQ(root->transform()->GetChild(5), nullptr);
    EXPECT_TRUE(w.log().Contains("Transform child out of bounds"));
}

TEST_F(Objects, LookUpsSkipInactiveObjectsAndFollowCreationOrder) {
    GameObject* a = w.Create("Same");
    GameObject* b = w.Create("Same");
    a->SetTag("Toddler");
    b->SetTag("Toddler");
    w.Add<Probe>(a);
    w.Add<Probe>(b);
    // Among equal names the object created first wins.
    EXPECT_EQ(w->Find("Same"), a);
    EXPECT_EQ(w->FindGameObjectsWithTag("Toddler").size(), 2u);
    // Searches now skip a, including the type search, unless it is passed true to include inactive
    // objects.
    a->SetActive(false);
    EXPECT_EQ(w->Find("Same"), b);
    EXPECT_EQ(w->FindWithTag("Toddler"), b);
    EXPECT_EQ(FindObjectsOfType<Probe>().size(), 1u);
    EXPECT_EQ(FindObjectsOfType<Probe>(true).size(), 2u);
    EXPECT_EQ(FindObjectsOfType<Probe>(true).front()->gameObject(), a);
    GameObject* holder = w.Create("Holder");
    GameObject* kid = w.Create("Kid", holder);
    w.Create("Grand", kid);
    EXPECT_EQ(w->Find("Holder/Kid/Grand")->name(), "Grand");
    EXPECT_EQ(w->Find("Kid/Grand")->name(), "Grand");
    // A leading slash anchors the path at a root object. Kid sits under Holder, so only the form
    // without the slash finds it.
    EXPECT_EQ(w->Find("/Kid/Grand"), nullptr);
}

TEST_F(Objects, ComponentLookUpsInChildrenAndParents) {
    GameObject* root = w.Create("Root");
    GameObject* mid = w.Create("Mid", root);
    GameObject* leaf = w.Create("Leaf", mid);
    Probe* top = w.Add<Probe>(root);
    Quiet* q1 = w.Add<Quiet>(mid);
    Quiet* q2 = w.Add<Quiet>(leaf);
    EXPECT_EQ(leaf->GetComponentInParent<Probe>(), top);
    EXPECT_EQ(root->GetComponentInChildren<Quiet>(), q1);
    // Hides the leaf as well: it is active itself but has an inactive parent, so neither Quiet is
    // found.
    mid->SetActive(false);
    EXPECT_EQ(root->GetComponentInChildren<Quiet>(), nullptr);
    EXPECT_EQ(root->GetComponentInChildren<Quiet>(true), q1);
    // Parents come before their children in the result.
    EXPECT_EQ(root->GetComponentsInChildren<Quiet>(true), (std::vector<Quiet*>{q1, q2}));
    EXPECT_EQ(root->GetComponent("Behaviour"), top);  // by type name, bases included
}

TEST_F(Objects, MethodsByNameAndSendMessageReachDisabledComponents) {
    GameObject* a = w.Create("A");
    Probe* p = w.Add<Probe>(a);
    p->SetEnabled(false);
    a->SendMessage("Add", 3);
    a->SendMessage("Say", std::string("hi"));
    a->SendMessage("Touch", Handle<GameObject>(a));
    // A string does not fit Add's int, so the call is dropped with a log line and the counter
    // stays at 3.
    a->SendMessage("Add", std::string("wrong"));
    EXPECT_EQ(p->counter, 3);
    EXPECT_EQ(p->text, "hi");
    EXPECT_EQ(TraceOf().lines.back(), "A.Touch:A");
    EXPECT_TRUE(w.log().Contains("SendMessage Add on 'A': argument does not fit int"));
}

TEST_F(Objects, RegistryReportsDuplicateNames) {
    // A registry of its own, apart from the fixture's world, so the test controls exactly what is
    // registered.
    TypeRegistry r;
    r.Register<Probe>();
    EXPECT_TRUE(r.errors().empty());
    EXPECT_NE(r.Find("Probe"), nullptr);
    // Registering Probe was enough to make its base class known too.
    EXPECT_EQ(r.Find("Probe")->base, r.Find("Behaviour"));
    EXPECT_NE(r.Find("Probe")->FindMethod("Tick"), nullptr);
    EXPECT_EQ(r.Find("Quiet"), nullptr);
    // The clash is reported through errors() and not thrown, so whoever builds a registry has to
    // look there.
    r.Register<Impostor>();
    ASSERT_FALSE(r.errors().empty());
    EXPECT_NE(r.errors().front().find("two component classes are registered under the name Probe"), std::string::npos);
}

TEST_F(Objects, OnlyOverriddenFrameCallbacksAreListed) {
    TypeRegistry r;
    r.Register<Probe>();
    r.Register<Quiet>();
    EXPECT_EQ(r.Find("Quiet")->callbacks, 0u);
    // Only the three per-frame callbacks have bits here; Probe also overrides Awake, OnEnable and
    // others, and they do not appear in the mask.
    EXPECT_EQ(r.Find("Probe")->callbacks, uint32_t(kCbUpdate | kCbLateUpdate | kCbFixedUpdate));
}
