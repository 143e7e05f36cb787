#pragma once
struct Program;

// The click of 图形按钮3, on the window's thread: asks the server for the
// questions after the local ones, inserts each into the local bank and reports
// it, reports the total, hides the button and, after a wait of 2 seconds in
// which the window stays alive, shows the counts again.
void UpdateFromServer(Program& program);
