// Does not build: the HTTP layer cannot see the handlers above it.
#include "app/translate/trans.hpp"
