#include "setup/folders.h"
