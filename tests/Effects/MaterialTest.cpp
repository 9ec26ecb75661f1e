// Materials on the real device over the built-in catalogue.
#include "MaterialTestSupport.h"
