#pragma once
// A feature that uses another one.
#include "app/account/user.hpp"
