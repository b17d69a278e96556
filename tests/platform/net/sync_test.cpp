// Synchronised fields through a chain of classes, byte by byte.
#include <gtest/gtest.h>

#include "tests/platform/net/NetFixture.h"

using namespace kw;
using namespace kw::nettest;
using Bytes = std::vector<uint8_t>;

namespace {
Bytes Serialize(NetworkBehaviour* b, bool initial) {
    NetWriter w;
    b->OnSerialize(w, initial);
    return w.bytes();
}
}  // namespace

TEST(NetSync, DirtyMasksAndFullStatesThroughBaseClasses) {
    test::TestWorld w(Registry());
    GameObject* go = w.Create("Item");
    w.Add<NetIdentity>(go);
    auto* leaf = w.Add<SyncLeaf>(go);
    auto* plain = w.Add<Plain>(go);
    EXPECT_EQ(leaf->SyncVarBit("a"), 1u);
    EXPECT_EQ(leaf->SyncVarBit("b"), 2u);
    EXPECT_EQ(leaf->SyncVarBit("c"), 4u);
    leaf->a = 300;
    leaf->b = 1.0f;
    leaf->c = true;
    // Full state: the values alone, base first.
    EXPECT_EQ(Serialize(leaf, true), (Bytes{241, 60, 0x00, 0x00, 0x80, 0x3F, 1}));
    // Update with only the base's field dirty: every level with fields writes the mask.
    leaf->SetDirtyBit(1);
    EXPECT_EQ(Serialize(leaf, false), (Bytes{1, 241, 60, 1}));
    leaf->ClearAllDirtyBits();
    leaf->SetDirtyBit(4);
    EXPECT_EQ(Serialize(leaf, false), (Bytes{4, 4, 1}));
    // Nothing dirty: the masks alone; a component without fields writes one empty mask, and no full state.
    leaf->ClearAllDirtyBits();
    EXPECT_EQ(Serialize(leaf, false), (Bytes{0, 0}));
    EXPECT_EQ(Serialize(plain, false), (Bytes{0}));
    EXPECT_EQ(Serialize(plain, true), (Bytes{}));

    // Reading: an update runs the hook with the new value, the full state assigns without it.
    GameObject* other = w.Create("Copy");
    w.Add<NetIdentity>(other);
    auto* copy = w.Add<SyncLeaf>(other);
    Bytes full{241, 60, 0x00, 0x00, 0x80, 0x3F, 1};
    NetReader rf(full);
    copy->OnDeserialize(rf, true);
    EXPECT_FALSE(rf.failed());
    EXPECT_EQ(copy->a, 300);
    EXPECT_EQ(copy->b, 1.0f);
    EXPECT_TRUE(copy->c);
    EXPECT_TRUE(copy->hookCalls.empty());
    Bytes update{4, 4, 0};
    NetReader ru(update);
    copy->OnDeserialize(ru, false);
    EXPECT_EQ(copy->hookCalls, (std::vector<bool>{false}));
    EXPECT_FALSE(copy->c);
    EXPECT_EQ(copy->a, 300);
    // An update cut inside a value fails without touching the field.
    Bytes cut{2, 2, 0x00, 0x00};
    NetReader rc(cut);
    copy->OnDeserialize(rc, false);
    EXPECT_TRUE(rc.failed());
    EXPECT_EQ(copy->b, 1.0f);
}

// The identity's list of networked behaviours is kept between sends: it must follow the components added
// to the object and removed from it (at the end of the frame for a deferred destroy, at once otherwise).
TEST(NetSync, BehaviourListFollowsComponentsAddedAndRemoved) {
    test::TestWorld w(Registry());
    GameObject* go = w.Create("Item");
    auto* id = w.Add<NetIdentity>(go);
    auto* leaf = w.Add<SyncLeaf>(go);
    using List = std::vector<NetworkBehaviour*>;
    EXPECT_EQ(id->networkBehaviours(), (List{leaf}));
    auto* plain = w.Add<Plain>(go);
    EXPECT_EQ(id->networkBehaviours(), (List{leaf, plain}));
    w->Destroy(leaf);
    EXPECT_EQ(id->networkBehaviours(), (List{leaf, plain}));
    w.Step();
    EXPECT_EQ(id->networkBehaviours(), (List{plain}));
    w->DestroyImmediate(plain);
    EXPECT_TRUE(id->networkBehaviours().empty());
    auto* again = w.Add<SyncLeaf>(go);
    EXPECT_EQ(id->behaviours(), (List{again}));
}
