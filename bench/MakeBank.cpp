// Builds a question bank of any size in the shape of a given one, for the
// benchmarks:
//
//   zhilan-bench-bank SOURCE.mdb ROWS OUTPUT.mdb
//
// The questions are numbered 1 to ROWS; the same source gives the same bank.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/BankShape.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: zhilan-bench-bank SOURCE.mdb ROWS OUTPUT.mdb\n");
    return 2;
  }
  char* end = nullptr;
  const long long rows = std::strtoll(argv[2], &end, 10);
  if (*end != '\0' || rows < 1) {
    std::fprintf(stderr, "zhilan-bench-bank: ROWS must be a positive number\n");
    return 2;
  }
  const bench::BankShape shape = bench::BankShape::FromBank(argv[1]);
  if (shape.Empty()) {
    std::fprintf(stderr, "zhilan-bench-bank: %s holds no questions to take the shape from\n",
                 argv[1]);
    return 1;
  }
  if (!bench::WriteGeneratedBank(argv[3], shape, rows)) return 1;
  std::printf("%lld questions in the shape of %s written to %s\n", rows, argv[1], argv[3]);
  return 0;
}
