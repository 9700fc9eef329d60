// The few pictures the screens use, drawn as SVG from the bundle: emoji would
// depend on a colour-emoji font the system may not have (without one they
// show as empty boxes).
export { FileText as FileIcon, Folder as FolderIcon, Image as ImageIcon, Lock as LockIcon, Pin as PinIcon } from "lucide-react";

/** The size the icons take inside a line of the interface's text. */
export const ICON_SIZE = 14;
