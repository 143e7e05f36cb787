// A bank file that reaches up into the application: the layers test must
// refuse it.
#include "app/Program.h"
#include "bank/Search.h"
#include "text/Text.h"
