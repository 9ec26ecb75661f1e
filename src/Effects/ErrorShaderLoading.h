// Raised by the effect reader's shader readers when a vertex declaration, a vertex shader or a
// pixel shader cannot be built; the technique reader catches the base and drops the technique.
#pragma once

#include <stdexcept>
#include <string>

class ErrorShaderLoading : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class ErrorVertexShaderLoading : public ErrorShaderLoading
{
public:
    using ErrorShaderLoading::ErrorShaderLoading;
};

class ErrorPixelShaderLoading : public ErrorShaderLoading
{
public:
    using ErrorShaderLoading::ErrorShaderLoading;
};
