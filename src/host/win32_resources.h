#pragma once

// Resource numbers shared by vesko_tv.rc and the code; the resource compiler reads this too.
#define VESKO_ICON 101
