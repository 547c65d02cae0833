mkdir -p build/demo/mygame/maps
build/tools/sardovin-mapc demo/examples/room.map build/demo/mygame/maps/room.bsp
build/tools/sardovin-progasm -I tools/progs demo/examples/hello.qasm build/demo/mygame/progs.dat
build/sardovin -basedir build/demo -game mygame +map room
