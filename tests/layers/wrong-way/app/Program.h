// An application file may include every layer below it.
#pragma once
#include "bank/QuestionBank.h"
#include "online/Online.h"
