#include "setup/registration.h"
