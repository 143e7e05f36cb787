#pragma once

// Waits `milliseconds` while the calling thread's events keep being handled,
// so the window stays alive. Without an application object it just sleeps.
void WaitProcessingEvents(int milliseconds);
