/*
 * Registers the test components' remote calls and synchronised fields under the names that senders
 * pass as text.
 */
#include "tests/platform/net/NetFixture.h"

#include "platform/core/TypeBuilder.h"

namespace kw::nettest {

void TestPlayer::Reflect(TypeBuilder<TestPlayer>& t) {
    NetTypeBuilder<TestPlayer> n(t);
    n.Command("CmdSay", &TestPlayer::CmdSay);
    n.Command("CmdMix", &TestPlayer::CmdMix);
    n.Command("CmdForms", &TestPlayer::CmdForms);
    n.Command("CmdNest", &TestPlayer::CmdNest);
    n.Rpc("RpcSay", &TestPlayer::RpcSay);
    n.Rpc("RpcChain", &TestPlayer::RpcChain);
    n.SyncVar("hp", &TestPlayer::hp);
}

void SyncBase::Reflect(TypeBuilder<SyncBase>& t) {
    NetTypeBuilder<SyncBase> n(t);
    n.SyncVar("a", &SyncBase::a);
}

void SyncMid::Reflect(TypeBuilder<SyncMid>&) {}

void SyncLeaf::Reflect(TypeBuilder<SyncLeaf>& t) {
    NetTypeBuilder<SyncLeaf> n(t);
    // Bits continue from the base class: b and c changed together give mask 6, leaving 1 for a.
    n.SyncVar("b", &SyncLeaf::b);
    // Updates go through OnC, which records the value; the full state sent at spawn skips it.
    n.SyncVar("c", &SyncLeaf::c, &SyncLeaf::OnC);
}

void Plain::Reflect(TypeBuilder<Plain>&) {}

}  // namespace kw::nettest
