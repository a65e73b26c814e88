#pragma once

// Registers the value codings (CodingColor*, CodingUrl*, CodingUuid*) with the meta-type system,
// so that a reader can find a coding's meta-object by its type name and create it from there.
// Registering again changes nothing.
void registerKeyedCodingMetaTypes();
