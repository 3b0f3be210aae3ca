// Does not build: the providers store nothing, so they do not link the
// store layer and cannot see it.
#include "store/trans_db.hpp"
