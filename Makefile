# Shortcuts for those who have make; ./vesk does the work and needs nothing but a shell. Options for render and
# bench go in ARGS:   make render ARGS="--seconds 60 --seed 42 --out take.wav"
.PHONY: help run test render install bench
help:
	@./vesk help
run:
	./vesk run
test:
	./vesk test
render:
	./vesk render $(ARGS)
install:
	./vesk install
bench:
	./vesk bench $(ARGS)
