#pragma once

// The centre is a desktop service, so its interface lives with the others in
// Platform/, where the native centre can reach it.
#include "Platform/BriefReminderCenter.h"
