// Stand-ins for the network news of wasted cars and of a car's player status
// during a recovery, which their own modules will replace.
#pragma once

struct tCar_spec;

// The player driving the car gets the status (no other players yet).
void NetSetCarPlayerStatus(const tCar_spec* car, int status);
