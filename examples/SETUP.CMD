/* Sets up a command window for Hello World */
'@echo off'
say 'Hello World is installed in the directory of this file.'
say 'Type HELLO to be greeted.'
