// Everything game code needs from the UI facility, in one include.
#pragma once

#include "platform/ui/Canvas.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Joystick.h"
#include "platform/ui/Widgets.h"
