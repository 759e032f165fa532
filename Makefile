# Shortcuts for those who have make; ./vesk does the work and needs nothing but a shell.
.PHONY: run test render install bench
run:
	./vesk run
test:
	./vesk test
install:
	./vesk install
bench:
	./vesk bench
