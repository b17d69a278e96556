// The task sequencers' commands in the cheat table: the server's own code sends them, so every one from a
// client is refused (the client owns no sequencer, and the sequencer refuses a client's command itself).
#include "tests/online/CheatTable.h"

namespace kw::cheat {
namespace {

std::vector<Row> TaskRows() {
    return {
        {"VorlaTaskManager.CmdStartDementiaTask", NoArgs,
         [](const Names&) -> std::vector<Forgery> { return {{"the elder's interlude", {}}}; }},
        {"VorlaTaskManager.CmdSyncTaskAudio", [](const Names& n) { return Args(true, n.pill); },
         [](const Names& n) -> std::vector<Forgery> {
             return {{"the elder's pill sound", Args(true, n.pill)}, {"a newline in the id", Args(false, n.newline)}};
         }},
        {"VorlaTaskManager.CmdSyncEndGame", NoArgs,
         [](const Names&) -> std::vector<Forgery> { return {{"the elder's win", {}}}; }},
        {"ToddlerTaskManager.CmdStartMainTask", NoArgs,
         [](const Names&) -> std::vector<Forgery> { return {{"the toddlers' task again", {}}}; }},
        {"ToddlerTaskManager.CmdRemoveTaskObject", [](const Names& n) { return Args(n.toy); }, None},
        {"ToddlerTaskManager.CmdSyncTaskAudio", [](const Names& n) { return Args(true, n.toy); },
         [](const Names& n) -> std::vector<Forgery> {
             return {{"a toy's sound", Args(true, n.toy)}, {"an unknown item's sound", Args(true, n.unknownTask)}};
         }},
        {"ToddlerTaskManager.CmdSyncEndGame", NoArgs,
         [](const Names&) -> std::vector<Forgery> { return {{"the toddlers' win", {}}}; }},
    };
}

const CheatRows rows(&TaskRows);

}  // namespace
}  // namespace kw::cheat
