# The two commands: `make run` and `make test`. Both install what is missing,
# configure and build first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

# Any sanitizer report (leaks included) ends the test process with an error, so
# the test fails. A failed allocation comes back as it would without the
# sanitizer, so the tests of running out of memory still see what they test.
SANITIZER_ENV = ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:allocator_may_return_null=1:strict_string_checks=1:check_initialization_order=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

.PHONY: run test test-asan fuzz build deps bench pictures serve clean package

deps:
	@tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/zhilan

# After the tests, the Debian package is built, checked, installed into this
# machine, tried and purged (tools/package-check.sh; needs root or sudo, and
# runs alone: the installed program and the tests' copies share the
# single-instance name). PACKAGE_CHECK=0 leaves it out.
PACKAGE_CHECK ?= 1
test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)
ifeq ($(PACKAGE_CHECK),1)
	tools/package-check.sh $(BUILD)
else
	@echo "PACKAGE_CHECK=0: the package was not built, checked or installed"
endif

# The Debian package: $(BUILD)/zhilan_<version>_<arch>.deb.
package: build
	cmake --build $(BUILD) --target package

# The core library and its test suites under AddressSanitizer and
# UndefinedBehaviorSanitizer; the window and the program stay out.
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DZHILAN_GUI=OFF -DZHILAN_SANITIZE=ON $(CMAKE_FLAGS)
	$(SANITIZER_ENV) cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && $(SANITIZER_ENV) QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The libFuzzer targets of fuzz/, built with clang, each run for FUZZ_SECONDS
# from its committed seeds.
fuzz:
	@tools/install-deps.sh fuzz
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(JOBS)

# The searches made while the question count walks a million questions, and
# the search index's tests (its worker writes beside the window's searches),
# once more under ThreadSanitizer, in a build of its own that makes only those.
# Qt and SQLite are not instrumented: races inside them go unseen, and nothing
# of theirs is reported, so no suppressions are kept.
TSAN_BUILD ?= build-tsan
.PHONY: test-tsan
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DZHILAN_GUI=OFF -DZHILAN_TSAN=ON $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target count_search_tests bank_tests
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" $(TSAN_BUILD)/tests/online/count_search_tests
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" QT_QPA_PLATFORM=offscreen \
	  $(TSAN_BUILD)/tests/bank_tests --gtest_filter='SearchIndex*'

# Figures of speed and memory beside their baselines, one line each. The
# generated banks (100,000 and 1,000,000 questions) are made once, here; wrk
# and nginx, for the server's figures, are installed here.
bench: build
	@tools/install-deps.sh bench
	cmake --build $(BUILD) --target zhilan_bench_banks -j $(JOBS)
	$(BUILD)/bench/zhilan-bench

# Redraws the window's pictures (each also at twice the size) into
# resources/pictures, the application's icon into resources/icons and the
# server's demo picture set into resources/server-pictures (they are committed).
pictures: build
	$(BUILD)/tools/pictures/zhilan-pictures resources/pictures
	$(BUILD)/tools/pictures/zhilan-pictures --icons resources/icons
	$(BUILD)/tools/pictures/zhilan-pictures --server-demo resources/server-pictures/知岚启动图

# The question-bank server on this machine (http://127.0.0.1:8390, the
# program's default), with the demo bank and the demo picture set, so the
# update and the banner can be tried. SERVE_BANK and SERVE_PORT change them.
SERVE_BANK ?= $(BUILD)/bank/demo.mdb
SERVE_PORT ?= 8390
serve: build
	@test -f $(SERVE_BANK) || { echo "no question bank at $(SERVE_BANK)" >&2; exit 1; }
	$(BUILD)/zhilan-server --bank $(SERVE_BANK) --pictures resources/server-pictures --port $(SERVE_PORT)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD)
