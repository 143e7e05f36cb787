#pragma once
class Controls;
struct QuestionBank;

// The keyword in 编辑框1 looked up in the question texts, and only when that
// finds nothing, in the option texts. Run by the search button and by Enter,
// on the window's thread.
void StartSearch(Controls& ui, QuestionBank& bank);

// The second half of a search: the option texts.
void SearchInOptions(Controls& ui, QuestionBank& bank);
