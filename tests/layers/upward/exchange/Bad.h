#pragma once
#include "db/Value.h"
