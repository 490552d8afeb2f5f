// A test hook: the crush state of a car written to stderr at the end of a
// race when ROADMANGLER_CRUSH_DUMP is set, for the end-to-end tests.
#pragma once

struct tCar_spec;

// One line per crushable model ("crush part=NAME level=L vertices=N
// moved=M front=F largest=D past_limit=K": how many vertices stand away from
// their loaded place, how many of those lie in the front half of the model
// (z below 0), the largest distance, and how many of them stand beyond the
// crush limits of their zone on an axis they moved along), one per flap
// ("crush flap=NAME open=O angle=A"), one per loose part ("crush loose=NAME
// list=jointed|detached state=S linked=L at=X,Y,Z low=H": its actor's place
// in the world and the height of its model's lowest vertex there) and one
// for the car ("crush car pristine=P twisted=T split=C repair_total=R
// jointed=J detached=D lost=L", C 1 while the car is cut in two). Nothing
// unless the variable is set.
void ReportCarCrush(const tCar_spec* car);
