// Resource and control ids of the settings dialog (shared with HullSmith.rc).
#pragma once

#define IDD_SETTINGS 101
#define IDC_SKIN_WIDTH 1001
#define IDC_MAX_VERTICES 1003
