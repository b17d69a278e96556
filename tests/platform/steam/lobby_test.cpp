// Lobbies on the in-process hub: creation and entry, data written by owner and members, member order,
// owner hand-over, list requests, refusals, and the parsing of ids and the command line.
#include <gtest/gtest.h>

#include <deque>

#include "platform/steam/OnlineService.h"
#include "tests/harness/MultiPeer.h"

namespace kw {
namespace {

using test::MultiPeer;
using test::MultiPeerOptions;

// Records every callback of one peer.
struct Recorder {
    // Refused joins are recorded here too, so a test must look at response and not just at the
    // size.
    std::vector<LobbyEntered> entered;
    std::vector<LobbyChatUpdate> chat;
    std::vector<LobbyDataUpdate> data;
    std::vector<LobbyJoinRequested> joins;
    // The listeners capture this, so a Recorder must stay at its address for as long as callbacks
    // can run; it may not be copied or moved into place.
    explicit Recorder(OnlineService& s) {
        s.lobbyEntered.AddListener([this](const LobbyEntered& e) { entered.push_back(e); });
        s.chatUpdate.AddListener([this](const LobbyChatUpdate& e) { chat.push_back(e); });
        s.dataUpdate.AddListener([this](const LobbyDataUpdate& e) { data.push_back(e); });
        s.joinRequested.AddListener([this](const LobbyJoinRequested& e) { joins.push_back(e); });
    }
};

// The count leaves out the host: Peers(2) gives three peers, with the host at index 0 and the
// clients at 1 and 2.
MultiPeerOptions Peers(int clients) {
    MultiPeerOptions o;
    o.clients = clients;
    return o;
}


// Peer 0 creates the lobby and the other peers join it. hostRec must be a fresh Recorder of peer
// 0, since exactly one entry is expected in it. If none arrived, the result is an invalid id,
// which callers can assert on; ASSERT itself cannot be used in a function that returns a value.
OnlineId CreateAndJoinAll(MultiPeer& net, Recorder& hostRec, int limit = 8) {
    EXPECT_TRUE(net.online(0).CreateLobby(LobbyType::Public, limit));
    net.Step();
    EXPECT_EQ(hostRec.entered.size(), 1u);
    if (hostRec.entered.empty()) return OnlineId();
    OnlineId lobby = hostRec.entered.back().lobby;
    for (int i = 1; i < net.peerCount(); ++i) {
        net.online(i).JoinLobby(lobby);
        // A Step after each join makes the join order equal the peer index, which the tests on
        // member order and owner hand-over rely on.
        net.Step();
    }
    return lobby;
}

// Every peer must hold the same picture of the lobby, so the checks run once from each peer's
// side, with the peer number printed on failure.
TEST(Lobby, EntryMembersInJoinOrderAndNames) {
    MultiPeer net(Peers(2));
    Recorder host(net.online(0)), c1(net.online(1)), c2(net.online(2));
    OnlineId lobby = CreateAndJoinAll(net, host);
    ASSERT_TRUE(lobby.IsValid());
    EXPECT_EQ(host.entered[0].response, EnterResponse::Success);
    ASSERT_EQ(c1.entered.size(), 1u);
    EXPECT_EQ(c1.entered[0].lobby, lobby);
    for (int p = 0; p < 3; ++p) {
        OnlineService& s = net.online(p);
        ASSERT_EQ(s.GetNumLobbyMembers(lobby), 3) << p;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(s.GetLobbyMemberByIndex(lobby, i), net.id(i)) << p;
        // With three members the last index is 2; the first index past it gives an invalid id.
        EXPECT_FALSE(s.GetLobbyMemberByIndex(lobby, 3).IsValid());
        EXPECT_EQ(s.GetLobbyOwner(lobby), net.id(0));
        EXPECT_EQ(s.GetLobbyMemberLimit(lobby), 8);
        EXPECT_EQ(s.GetUserName(net.id(2)), "client2");
        EXPECT_EQ(s.GetUserName(net.id(0)), "host");
    }
    EXPECT_EQ(net.online(1).GetPersonaName(), "client1");
    EXPECT_EQ(net.online(1).GetUserName(OnlineId(999)), "");
    // Existing members hear of each entry; the joiner gets its own entry callback instead.
    ASSERT_EQ(host.chat.size(), 2u);
    EXPECT_EQ(host.chat[0].userChanged, net.id(1));
    EXPECT_EQ(host.chat[0].change, MemberChange::Entered);
    EXPECT_EQ(host.chat[1].userChanged, net.id(2));
    ASSERT_EQ(c1.chat.size(), 1u);
    EXPECT_EQ(c1.chat[0].userChanged, net.id(2));
    EXPECT_TRUE(c2.chat.empty());
}

TEST(Lobby, DataWrittenByOwnerAndMembersReachesEveryMemberWriterIncluded) {
    MultiPeer net(Peers(1));
    Recorder host(net.online(0)), client(net.online(1));
    OnlineId lobby = CreateAndJoinAll(net, host);
    // Drops any data updates left from joining, so the counts below cover only the writes of this
    // test.
    host.data.clear();
    client.data.clear();

    EXPECT_TRUE(net.online(0).SetLobbyData(lobby, "game", "Kettlewisp"));
    EXPECT_EQ(net.online(0).GetLobbyData(lobby, "game"), "Kettlewisp");  // the writer sees it at once
    // The other peer sees a write only after a Step has carried it through the hub.
    EXPECT_EQ(net.online(1).GetLobbyData(lobby, "game"), "");
    EXPECT_TRUE(net.online(1).SetLobbyMemberData(lobby, "Ready", "1"));
    // Only the owner writes lobby data.
    EXPECT_FALSE(net.online(1).SetLobbyData(lobby, "StartGame", "1"));
    net.Step();

    EXPECT_EQ(net.online(1).GetLobbyData(lobby, "game"), "Kettlewisp");
    EXPECT_EQ(net.online(1).GetLobbyData(lobby, "StartGame"), "");
    EXPECT_EQ(net.online(0).GetLobbyMemberData(lobby, net.id(1), "Ready"), "1");
    EXPECT_EQ(net.online(0).GetLobbyMemberData(lobby, net.id(0), "Ready"), "");
    for (Recorder* r : {&host, &client}) {
        // Two accepted writes give two updates on each peer; the refused StartGame write gives
        // none.
        ASSERT_EQ(r->data.size(), 2u);
        EXPECT_EQ(r->data[0].member, lobby);    // lobby data
        EXPECT_EQ(r->data[1].member, net.id(1));  // the client's member data
    }
    // A value of any text, up to the bound.
    std::string big(OnlineLimits::MaxValueBytes, 'x');
    // A zero byte inside the value shows that its length is counted: cut at the zero, it would
    // arrive as three characters and fail the last comparison.
    big[3] = '\0';
    EXPECT_TRUE(net.online(0).SetLobbyData(lobby, "LobbyName", big));
    // One byte over the bound is refused, as are an empty key and a key one byte too long. The
    // refused writes must leave the value stored just before them in place.
    EXPECT_FALSE(net.online(0).SetLobbyData(lobby, "LobbyName", big + "y"));
    EXPECT_FALSE(net.online(0).SetLobbyData(lobby, "", "v"));
    EXPECT_FALSE(net.online(0).SetLobbyData(lobby, std::string(OnlineLimits::MaxKeyBytes + 1, 'k'), "v"));
    net.Step();
    EXPECT_EQ(net.online(1).GetLobbyData(lobby, "LobbyName"), big);
}

// The join order is 0, 1, 2, so ownership has to move along it: peer 0 leaves and 1 owns, 1 is
// severed and 2 owns, 2 leaves and the lobby is gone.
TEST(Lobby, OwnerLeavingHandsTheLobbyToTheEarliestRemainingMember) {
    MultiPeer net(Peers(2));
    Recorder host(net.online(0)), c1(net.online(1)), c2(net.online(2));
    OnlineId lobby = CreateAndJoinAll(net, host);
    net.online(0).SetLobbyData(lobby, "LobbyName", "host");
    net.Step();
    c1.chat.clear();
    c2.chat.clear();

    net.online(0).LeaveLobby(lobby);
    // The leaver forgets the lobby at once, before any Step.
    EXPECT_EQ(net.online(0).GetNumLobbyMembers(lobby), 0);
    // The owner changes before the change callback runs, so it can compare the new owner.
    OnlineId ownerSeen;
    // Reads the owner from inside the callback, as a game would. Later changes overwrite
    // ownerSeen, so it is checked right after the next Step.
    net.online(2).chatUpdate.AddListener(
        [&](const LobbyChatUpdate&) { ownerSeen = net.online(2).GetLobbyOwner(lobby); });
    net.Step();
    EXPECT_EQ(ownerSeen, net.id(1));
    for (Recorder* r : {&c1, &c2}) {
        ASSERT_EQ(r->chat.size(), 1u);
        EXPECT_EQ(r->chat[0].userChanged, net.id(0));
        EXPECT_EQ(r->chat[0].change, MemberChange::Left);
    }
    EXPECT_EQ(net.online(2).GetNumLobbyMembers(lobby), 2);
    EXPECT_EQ(net.online(2).GetLobbyMemberByIndex(lobby, 0), net.id(1));
    EXPECT_EQ(net.online(2).GetLobbyData(lobby, "LobbyName"), "host");  // data stays with the lobby
    // The new owner may write; the old one may not.
    EXPECT_TRUE(net.online(1).SetLobbyData(lobby, "StartGame", "0"));
    // Peer 2 is still a plain member here; peer 1 joined earlier and took over.
    EXPECT_FALSE(net.online(2).SetLobbyData(lobby, "StartGame", "1"));

    // A member that vanishes is reported as disconnected, and a vanished owner hands over too.
    net.hub().Sever(net.id(1));
    net.Step();
    // The list was not cleared since the host left, so chat[0] is still that departure and chat[1]
    // is the severed peer.
    ASSERT_EQ(c2.chat.size(), 2u);
    EXPECT_EQ(c2.chat[1].change, MemberChange::Disconnected);
    EXPECT_EQ(net.online(2).GetLobbyOwner(lobby), net.id(2));
    EXPECT_EQ(net.online(2).GetNumLobbyMembers(lobby), 1);
    // The severed peer notices it lost the hub and keeps running.
    EXPECT_FALSE(net.online(1).ready());
    EXPECT_TRUE(net.peer(1).log().Contains("connection to the hub was lost"));
    net.Step(3);

    // The last member leaving closes the lobby.
    net.online(2).LeaveLobby(lobby);
    net.Step();
    EXPECT_EQ(net.hub().core().lobbyCount(), 0u);
}

// Each client tries once to join, and at(0) then reads its answer; a missing answer throws and
// fails the test instead of reading past the end.
TEST(Lobby, JoinRefusalsGiveTheirResponse) {
    MultiPeer net(Peers(3));
    Recorder host(net.online(0)), c1(net.online(1)), c2(net.online(2)), c3(net.online(3));
    // The limit counts the owner, so a limit of 2 leaves one place: client 1 takes it and client 2
    // is refused.
    net.online(0).CreateLobby(LobbyType::FriendsOnly, 2);
    net.Step();
    OnlineId lobby = host.entered.at(0).lobby;
    net.online(1).JoinLobby(lobby);
    net.online(2).JoinLobby(lobby);              // full once client 1 is in
    net.online(3).JoinLobby(OnlineId(123456));  // no such lobby
    // All three requests are made before this one Step, and the expected answers rely on client
    // 1's being handled before client 2's.
    net.Step();
    EXPECT_EQ(c1.entered.at(0).response, EnterResponse::Success);
    EXPECT_EQ(c2.entered.at(0).response, EnterResponse::Full);
    EXPECT_EQ(c3.entered.at(0).response, EnterResponse::DoesNotExist);
    EXPECT_FALSE(net.online(2).IsInLobby(lobby));

    // Leaving frees a place, so the next refusal comes from the lobby being closed and not from
    // its being full.
    net.online(1).LeaveLobby(lobby);
    EXPECT_FALSE(net.online(1).SetLobbyJoinable(lobby, false));  // not the owner (and gone)
    EXPECT_TRUE(net.online(0).SetLobbyJoinable(lobby, false));
    net.online(2).JoinLobby(lobby);
    net.Step();
    EXPECT_EQ(c2.entered.at(1).response, EnterResponse::NotAllowed);
}

// Peer 4 searches among the lobbies of peers 0 to 3. Only lobby 0 should match: lobby 1 has
// another game, lobby 2 is for friends only and lobby 3 is not joinable.
TEST(Lobby, ListRequestFiltersOnEqualityAndSkipsPrivateFullAndClosedLobbies) {
    MultiPeer net(Peers(4));
    // A deque's emplace_back leaves earlier elements where they are; a growing vector would move
    // them and leave the listeners with stale pointers.
    std::deque<Recorder> rec;  // listeners hold their address
    for (int i = 0; i < 5; ++i) rec.emplace_back(net.online(i));
    // Peers 0..3 each own one lobby.
    struct Case {
        LobbyType type;
        int limit;
        std::string game;
        bool joinable;
    };
    std::vector<Case> cases = {{LobbyType::Public, 8, "Kettlewisp", true},
                               {LobbyType::Public, 8, "Other", true},
                               {LobbyType::FriendsOnly, 8, "Kettlewisp", true},
                               {LobbyType::Public, 2, "Kettlewisp", false}};
    for (size_t i = 0; i < cases.size(); ++i) net.online(static_cast<int>(i)).CreateLobby(cases[i].type, cases[i].limit);
    net.Step();
    std::vector<OnlineId> lobbies;
    // A second pass is needed because a lobby's id is known only after the Step that delivers its
    // entry callback.
    for (size_t i = 0; i < cases.size(); ++i) {
        OnlineId l = rec[i].entered.at(0).lobby;
        lobbies.push_back(l);
        net.online(static_cast<int>(i)).SetLobbyData(l, "game", cases[i].game);
        net.online(static_cast<int>(i)).SetLobbyData(l, "LobbyName", "name" + std::to_string(i));
        net.online(static_cast<int>(i)).SetLobbyJoinable(l, cases[i].joinable);
    }
    // Carries the data and the joinable flag to the hub before the search is made.
    net.Step();

    OnlineService& finder = net.online(4);
    int calls = 0;
    LobbyMatchList got;
    finder.AddLobbyListStringFilter("game", "Kettlewisp");
    // A return of 0 means that the request was not made, so any other value counts as started.
    EXPECT_NE(finder.RequestLobbyList([&](const LobbyMatchList& r, bool io) {
        ++calls;
        got = r;
        EXPECT_FALSE(io);
    }), 0u);
    EXPECT_EQ(calls, 0);  // results come through the callback pump
    net.Step();
    ASSERT_EQ(calls, 1);
    ASSERT_EQ(got.count, 1u);
    EXPECT_EQ(finder.GetLobbyByIndex(0), lobbies[0]);
    EXPECT_FALSE(finder.GetLobbyByIndex(1).IsValid());
    // The finder is not a member of this lobby; the list result alone has to supply its data and
    // member count.
    EXPECT_EQ(finder.GetLobbyData(lobbies[0], "LobbyName"), "name0");
    EXPECT_EQ(finder.GetNumLobbyMembers(lobbies[0]), 1);

    // Filters apply to one request; without them both public joinable lobbies are listed.
    finder.RequestLobbyList([&](const LobbyMatchList& r, bool) { got = r; });
    net.Step();
    // Lobbies 0 and 1. The filter was used up by the first request, while lobbies 2 and 3 stay
    // hidden for their type and joinable flag.
    EXPECT_EQ(got.count, 2u);

    // A result whose owner died is not delivered.
    GameObject* go = net.peer(4).Create("menu");
    int late = 0;
    // The third party here is go, passed as the owner of the request. It is destroyed before the
    // Step that would deliver the result, so the callback must not run.
    finder.RequestLobbyList([&](const LobbyMatchList&, bool) { ++late; }, go);
    net.peer(4)->DestroyImmediate(go);
    net.Step();
    EXPECT_EQ(late, 0);
}

TEST(Lobby, CallbacksRunOnlyFromThePumpAndJoinRequestsArrive) {
    MultiPeerOptions o = Peers(1);
    // With this off, Step no longer runs the callbacks, and each peer needs its own RunCallbacks
    // call.
    o.pumpCallbacks = false;
    MultiPeer net(o);
    Recorder host(net.online(0)), client(net.online(1));
    net.online(0).CreateLobby(LobbyType::Public, 4);
    // Several frames pass so that the entry is surely waiting; it must stay queued until the pump.
    net.Step(3);
    EXPECT_TRUE(host.entered.empty());
    net.online(0).RunCallbacks();
    ASSERT_EQ(host.entered.size(), 1u);
    // The arguments are the peer that gets the request, the lobby, and the friend it is said to
    // come from.
    net.hub().RequestJoin(net.id(1), host.entered[0].lobby, net.id(0));
    net.Step();
    net.online(1).RunCallbacks();
    ASSERT_EQ(client.joins.size(), 1u);
    EXPECT_EQ(client.joins[0].lobby, host.entered[0].lobby);
    EXPECT_EQ(client.joins[0].friendId, net.id(0));
}

TEST(Lobby, LatencyDelaysLobbyTraffic) {
    MultiPeerOptions o = Peers(1);
    o.conditions.latency = 0.1;  // five frames of 0.02 s
    MultiPeer net(o);
    Recorder host(net.online(0));
    net.online(0).CreateLobby(LobbyType::Public, 4);
    int frames = 0;
    // The cap of 50 frames turns a lost callback into a failed check instead of an endless loop.
    while (host.entered.empty() && frames < 50) {
        net.Step();
        ++frames;
    }
    EXPECT_GE(frames, 5);
    // At 0.02 s a frame, 0.1 s is 5 frames; the upper bound leaves two more for handling and
    // rounding.
    EXPECT_LE(frames, 7);
}

// Without a hub each operation reports failure in its own way, by false, a request number of 0 or
// an invalid id. Overlay calls are still recorded.
TEST(OnlineService, NotReadyWithoutAHubAndOperationsFail) {
    test::TestWorld w;
    OnlineService& s = w->System<OnlineService>();
    EXPECT_FALSE(s.Init());
    EXPECT_FALSE(s.ready());
    EXPECT_TRUE(w.log().Contains("no hub configured"));
    EXPECT_FALSE(s.CreateLobby(LobbyType::Public, 2));
    EXPECT_FALSE(s.JoinLobby(OnlineId(5)));
    EXPECT_EQ(s.RequestLobbyList([](const LobbyMatchList&, bool) {}), 0u);
    uint8_t b = 1;
    EXPECT_FALSE(s.SendPacket(OnlineId(5), &b, 1, SendKind::Reliable));
    EXPECT_FALSE(s.GetUserId().IsValid());
    s.ActivateOverlay("Friends");
    EXPECT_EQ(s.overlayCalls(), std::vector<std::string>{"Friends"});
    w.Step(2);  // the World keeps running
}

TEST(OnlineService, IdentityTakenOnTheHubIsRefused) {
    // Declared before the Worlds that use it, so it is destroyed after them.
    LocalHub hub;
    test::TestWorld a, b;
    a->System<OnlineService>().UseLocalHub(hub, {OnlineId(77), "a"});
    b->System<OnlineService>().UseLocalHub(hub, {OnlineId(77), "b"});
    // The order of the two Init calls decides who keeps the id: a connects first, so b is refused.
    EXPECT_TRUE(a->System<OnlineService>().Init());
    EXPECT_FALSE(b->System<OnlineService>().Init());
    EXPECT_TRUE(b.log().Contains("already connected"));
    // A zero id lets the hub choose.
    test::TestWorld c;
    c->System<OnlineService>().UseLocalHub(hub, {OnlineId(), ""});
    ASSERT_TRUE(c->System<OnlineService>().Init());
    EXPECT_TRUE(c->System<OnlineService>().GetUserId().IsValid());
    EXPECT_FALSE(c->System<OnlineService>().GetPersonaName().empty());
    // The hub service keeps its slots beyond the client limit for handshakes only: a user past the limit is
    // refused at the hello.
    hub.core().SetUserLimit(2);
    // Users a and c are connected, which fills the limit of 2; b was refused and holds no place.
    test::TestWorld d;
    d->System<OnlineService>().UseLocalHub(hub, {OnlineId(78), "d"});
    EXPECT_FALSE(d->System<OnlineService>().Init());
    EXPECT_TRUE(d.log().Contains("the hub is full"));
}

TEST(OnlineIds, ParseAndConnectLobbyArgument) {
    // value matters only where ok is true; refused texts are checked for the result alone.
    struct Case {
        std::string text;
        bool ok;
        uint64_t value;
    };
    for (const Case& c : std::vector<Case>{{"0", true, 0},
                                           {"12345", true, 12345},
                                           {"18446744073709551615", true, UINT64_MAX},
                                           {"18446744073709551616", false, 0},
                                           {"", false, 0},
                                           {"-1", false, 0},
                                           {"+1", false, 0},
                                           {" 1", false, 0},
                                           {"12a", false, 0},
                                           {"000000000000000000001", false, 0}}) {
        // Starts at 99, a value no row uses, so that parsing "0" has to write the id to pass. The
        // largest 64-bit number is accepted and the one above it refused. The long row of zeros
        // ending in 1 is refused although its value would fit.
        OnlineId id(99);
        EXPECT_EQ(OnlineId::Parse(c.text, id), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(id.value, c.value) << c.text;
        }
    }
    using Args = std::vector<std::string>;
    // The last flag with a value wins: 1 then 2 gives 2. A flag at the very end has no value and
    // is passed over, so the earlier 7 stands. A missing, empty or non-numeric value with no
    // earlier one gives no lobby.
    EXPECT_EQ(FindConnectLobbyArgument({"game", "+connect_lobby", "42"}), OnlineId(42));
    EXPECT_EQ(FindConnectLobbyArgument({"game", "+connect_lobby", "1", "+connect_lobby", "2"}), OnlineId(2));
    EXPECT_EQ(FindConnectLobbyArgument({"game", "+connect_lobby", "7", "+connect_lobby"}), OnlineId(7));
    EXPECT_FALSE(FindConnectLobbyArgument(Args{"game", "+connect_lobby"}));
    EXPECT_FALSE(FindConnectLobbyArgument(Args{"game", "+connect_lobby", "abc"}));
    EXPECT_FALSE(FindConnectLobbyArgument(Args{"game", "+connect_lobby", ""}));
    EXPECT_FALSE(FindConnectLobbyArgument(Args{"game"}));
}

}  // namespace
}  // namespace kw
