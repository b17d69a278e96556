// Everything game code needs from the core runtime, in one include.
#pragma once

#include "platform/core/Application.h"
#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Math.h"
#include "platform/core/Random.h"
#include "platform/core/Reflection.h"
#include "platform/core/Routine.h"
#include "platform/core/Time.h"
#include "platform/core/World.h"
