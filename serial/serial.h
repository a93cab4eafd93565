// The serial port library as its clients see it.
#pragma once

#include "serial/ops.h"
#include "serial/portrec.h"
#include "serial/startup.h"
#include "serial/timer.h"
