// Stand-ins for car operations whose own modules are not built yet.
#include "cars/car_stand_ins.h"
