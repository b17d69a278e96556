// The online match classes reached through one header: the level manager, the chat box and the lobby
// controller (each has its own header).
#pragma once

#include "online/ChatManager.h"
#include "online/LevelManager.h"
#include "online/LobbyManager.h"
#include "online/NetworkController.h"
