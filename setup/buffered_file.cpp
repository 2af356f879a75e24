#include "setup/buffered_file.h"
