// The key input and the physics mover of an online character, for code that switches both.
#pragma once

#include "characters/MyThirdPersonCharacter.h"
#include "characters/MyThirdPersonUserControl.h"
