#pragma once
class Controls;
struct QuestionBank;

// Writes the default page to ResultPagePath and shows it; writes the carried
// question bank to DatabasePath when no file is there, and says how that went.
void WriteStartPage(Controls& ui, QuestionBank& bank);

// Opens the question bank and binds the record set to it; true when the bank
// is connected (the caller then starts the question count). Without a bank the
// keyword box and the update button are disabled for the rest of the run.
bool ConnectDatabase(Controls& ui, QuestionBank& bank);
