// Holding screen updates back while several changes are made, so that they
// show in one update. Calls nest.
#pragma once

void NSDisableScreenUpdates();
void NSEnableScreenUpdates();
