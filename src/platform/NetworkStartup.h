#pragma once

// Makes the system's sockets usable in this process; every socket is made after it. Any
// thread may call it, any number of times: the system's socket layer is started once and
// stays so until the process ends. Where sockets need no start (POSIX) it does nothing.
// Raises SocketError when the system cannot give sockets to this process.
void StartNetworking();
