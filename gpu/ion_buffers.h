// OpenCL buffers over ION memory, mapped for the CPU, each entered in the buffer registry
// (gpu/ion_registry.h), where its cl_mem and ION record are found again by the address.
#pragma once

// CPU address of a registered, mapped buffer of `size` bytes in the platform's context,
// page-aligned and zero-filled (every buffer is fresh ION memory, which the device hands
// out cleared); null when alignment > 4096, the platform is absent, the registry is full
// or any step fails (nothing is left behind).
void* clIonMemAlloc(int size, int alignment);
// Frees a buffer of clIonMemAlloc; an address that is not registered is ignored.
void clIonMemFree(void* address);
