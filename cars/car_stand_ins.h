// Stand-ins for car operations whose own modules are not built yet; each does
// the least its callers rely on, and goes when its module lands.
#pragma once

struct tCar_spec;
