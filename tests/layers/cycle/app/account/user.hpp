#pragma once
// A feature that uses one of its users: the two folders form a cycle.
#include "app/billing/bills.hpp"
