#include "http/HttpRequest.h"
