#include "setup/install_lists.h"
