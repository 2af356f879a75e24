#include "setup/file_date.h"
